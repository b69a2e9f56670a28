# Core
core_similarity_original = Original
core_similarity_very_high = Muito alta
core_similarity_high = Alta
core_similarity_medium = Média
core_similarity_small = Baixa
core_similarity_very_small = Muito baixa
core_similarity_minimal = Mínima

core_cannot_open_dir = Não é possível abrir a pasta {$dir}, motivo: {$reason}
core_cannot_read_entry_dir = Não é possível ler uma entrada da pasta {$dir}, motivo: {$reason}
core_cannot_read_metadata_dir = Não é possível ler os metadados na pasta {$dir}, motivo: {$reason}
core_cannot_read_metadata_file = Não é possível ler os metadados do ficheiro {$file}, motivo: {$reason}
core_file_modified_before_epoch = O ficheiro {$name} parece ter sido modificado antes da época Unix
core_folder_modified_before_epoch = A pasta {$name} parece ter sido modificada antes da época Unix
core_file_no_modification_date = Não é possível obter a data de modificação do ficheiro {$name}, motivo: {$reason}
core_folder_no_modification_date = Não é possível obter a data de modificação da pasta {$name}, motivo: {$reason}
core_unknown_directory_entry = Tipo de entrada de pasta desconhecido «{ $path }»
core_invalid_symlink_infinite_recursion = Recursão infinita
core_invalid_symlink_non_existent_destination = O ficheiro de destino não existe

core_cannot_start_scan_no_included_paths = Não é possível iniciar a análise, porque não há caminhos incluídos
core_skip_exist_check_all_included_paths_nonexistent = Não é possível iniciar a análise, porque nenhum dos caminhos incluídos existe
core_missing_no_chosen_included_path = Não foi escolhido nenhum caminho incluído válido (os caminhos excluídos podem ter excluído todos os incluídos)
core_reference_included_paths_same = Não é possível iniciar a análise: todos os caminhos incluídos válidos são também caminhos de referência; verifique ou desative os caminhos de referência
core_path_must_exists = O caminho indicado tem de existir, a ignorar { $path }
core_must_be_directory_or_file = O caminho indicado tem de apontar para uma pasta ou um ficheiro válido, a ignorar { $path }
core_needs_allowed_extensions_limited_by_tool = Não é possível iniciar a análise: todas as extensões desta ferramenta ({ $extensions }) foram excluídas
core_needs_allowed_extensions = Não é possível iniciar a análise, porque não resta nenhuma extensão permitida
core_excluded_paths_pointless_slash = Excluir / não faz sentido, porque nenhum ficheiro seria analisado
core_paths_unable_to_get_device_id = Não é possível obter o identificador de dispositivo da pasta { $path }
core_folder_does_not_exist = A pasta «{ $path }» não existe
core_path_not_directory = O caminho «{ $path }» não é uma pasta
core_test_error_for_folder = Erro de teste para a pasta «{ $path }»
core_invalid_extension_contains_space = A extensão «{ $extension }» contém um espaço e será ignorada
core_invalid_extension_contains_dot = A extensão «{ $extension }» contém um ponto e será ignorada
core_needs_to_set_at_least_one_broken_option = Escolha pelo menos um tipo de ficheiro danificado a verificar
core_needs_to_set_at_least_one_bad_name_option = Escolha pelo menos uma regra de nome incorreto a verificar
core_no_similarity_method_selected = Escolha pelo menos um método de semelhança

core_cannot_create_or_open_cache_file = Não é possível criar ou abrir o ficheiro de cache «{ $file }», motivo: { $reason }
core_failed_to_load_data_from_cache = Falha ao carregar dados do ficheiro de cache { $file }, motivo: { $reason }
core_failed_to_load_data_from_json_cache = Falha ao carregar dados do ficheiro de cache JSON { $file }, motivo: { $reason }
core_failed_to_write_data_to_cache = Não é possível escrever dados no ficheiro de cache «{ $file }», motivo: { $reason }
core_properly_saved_cache_entries = { $count } entradas de cache guardadas no ficheiro com êxito.
core_cannot_create_config_folder = Não é possível criar a pasta de configuração «{ $folder }», motivo: { $reason }
core_cannot_create_cache_folder = Não é possível criar a pasta de cache «{ $folder }», motivo: { $reason }
core_cannot_set_config_cache_path = Não é possível definir o caminho de configuração e cache: não serão utilizados.

core_error_removing = Erro ao remover «{ $file }»: { $error }
core_error_moving_to_trash = Erro ao mover «{ $file }» para a reciclagem: { $error }
core_not_directory_remove = Tentativa de remover a pasta «{ $path }», que não é uma pasta
core_cannot_read_directory = Não é possível ler a pasta «{ $path }»
core_cannot_read_entry_from_directory = Não é possível ler uma entrada da pasta «{ $path }»
core_folder_contains_file_inside = A pasta «{ $folder }» contém o ficheiro «{ $entry }»

core_messages_limit_reached_characters = As mensagens excederam o limite de { $limit } carateres, o restante foi cortado
core_messages_limit_reached_lines = As mensagens excederam o limite de { $limit } linhas, o restante foi cortado

core_unable_check_hash_of_file = Não é possível verificar o hash do ficheiro «{ $file }», motivo: { $reason }
core_error_checking_hash_of_file = Erro ao verificar o hash do ficheiro «{ $file }», motivo: { $reason }
core_error_comparing_fingerprints = Erro ao comparar as impressões digitais, motivo: { $reason }
core_unknown_exif_tag_group = Grupo de etiquetas EXIF desconhecido «{ $group }»
core_image_zero_dimensions = A imagem tem largura ou altura zero «{ $path }»
core_image_open_failed = Não é possível abrir o ficheiro de imagem «{ $path }»: { $reason }

core_failed_to_spawn_command = Falha ao iniciar o comando «{ $command }», motivo: { $reason }
core_failed_to_check_process_status = Falha ao verificar o estado do comando «{ $command }», motivo: { $reason }
core_failed_to_wait_for_process = Falha ao aguardar o comando «{ $command }», motivo: { $reason }

core_video_file_does_not_exist = O ficheiro de vídeo «{ $path }» não existe
core_failed_to_read_video_properties = Falha ao ler as propriedades do vídeo «{ $file }», motivo: { $reason }
core_failed_to_get_video_metadata = Falha ao obter os metadados do vídeo «{ $file }», motivo: { $reason }
core_failed_to_get_video_codec = Falha ao obter o codec do vídeo «{ $file }»
core_failed_to_get_video_duration = Falha ao obter a duração do vídeo «{ $file }»
core_failed_to_get_video_dimensions = Falha ao obter as dimensões do vídeo «{ $file }»
core_video_width_exceeds_limit = O vídeo «{ $file }» tem { $width } píxeis de largura, mais do que o limite de { $limit }
core_video_height_exceeds_limit = O vídeo «{ $file }» tem { $height } píxeis de altura, mais do que o limite de { $limit }
core_unknown_codec = Codec desconhecido «{ $codec }»
core_invalid_video_optimizer_mode = Modo de otimização de vídeo inválido «{ $mode }»
core_failed_to_process_video = Falha ao processar o vídeo «{ $file }», motivo: { $reason }
core_failed_to_optimize_video = Falha ao otimizar o vídeo «{ $file }», motivo: { $reason }
core_optimized_file_larger = O ficheiro otimizado «{ $file }» ({ $new_size } bytes) é maior do que o original ({ $original_size } bytes); o original foi mantido
core_failed_to_get_metadata_of_optimized_file = Falha ao obter os metadados do ficheiro otimizado «{ $file }», motivo: { $reason }
core_failed_to_replace_with_optimized = Falha ao substituir «{ $file }» pela versão otimizada, motivo: { $reason }
core_invalid_crop_rectangle = Retângulo de recorte inválido: esquerda { $left }, topo { $top }, direita { $right }, base { $bottom }
core_failed_to_crop_video = Falha ao recortar o vídeo «{ $file }», motivo: { $reason }
core_failed_to_crop_video_file = Falha ao escrever o ficheiro de vídeo recortado «{ $file }», motivo: { $reason }
core_cropped_video_not_created = O ficheiro de vídeo recortado «{ $file }» não foi criado
core_video_processing_stopped_by_user = O processamento de vídeo foi interrompido pelo utilizador

core_failed_to_load_image_frame = Falha ao carregar a imagem da fotograma «{ $file }», motivo: { $reason }
core_failed_to_extract_frame = Falha ao extrair uma fotograma do vídeo «{ $file }», motivo: { $reason }
core_failed_to_extract_frame_at_seek_time = Falha ao extrair a fotograma do vídeo «{ $file }» aos { $time } segundos, motivo: { $reason }
core_failed_get_frame_at_timestamp = Falha ao obter a fotograma do vídeo «{ $file }» aos { $timestamp } segundos, motivo: { $reason }
core_failed_get_frame_from_file = Falha ao obter uma fotograma do ficheiro «{ $file }», motivo: { $reason }
core_frame_dimensions_mismatch = Uma fotograma do vídeo «{ $file }» mede { $actual_width }x{ $actual_height } em vez de { $expected_width }x{ $expected_height }
core_failed_to_save_thumbnail = Falha ao guardar a miniatura «{ $file }», motivo: { $reason }
core_failed_to_generate_thumbnail = Falha ao gerar a miniatura de «{ $file }», motivo: { $reason }
core_failed_to_generate_thumbnail_frames_different_dimensions = Falha ao gerar a miniatura de «{ $file }»: as fotogramas têm dimensões diferentes
core_thumbnail_generation_stopped_by_user = A geração de miniaturas foi interrompida pelo utilizador

core_ffmpeg_not_found = Não foi encontrada nenhuma instalação funcional do FFmpeg
core_ffmpeg_not_found_windows = Verifique se ffmpeg.exe e ffprobe.exe estão no PATH ou na pasta do programa
core_failed_to_execute_ffmpeg = Falha ao executar o FFmpeg em «{ $file }», motivo: { $reason }
core_ffmpeg_failed_with_status = O FFmpeg falhou em «{ $file }» com o estado { $status }

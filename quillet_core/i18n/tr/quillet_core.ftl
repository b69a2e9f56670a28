# Core
core_similarity_original = Özgün
core_similarity_very_high = Çok yüksek
core_similarity_high = Yüksek
core_similarity_medium = Orta
core_similarity_small = Düşük
core_similarity_very_small = Çok düşük
core_similarity_minimal = En düşük

core_cannot_open_dir = {$dir} klasörü açılamıyor, neden: {$reason}
core_cannot_read_entry_dir = {$dir} klasöründeki bir girdi okunamıyor, neden: {$reason}
core_cannot_read_metadata_dir = {$dir} klasöründeki üst veriler okunamıyor, neden: {$reason}
core_cannot_read_metadata_file = {$file} dosyasının üst verileri okunamıyor, neden: {$reason}
core_file_modified_before_epoch = {$name} dosyası Unix döneminden önce değiştirilmiş görünüyor
core_folder_modified_before_epoch = {$name} klasörü Unix döneminden önce değiştirilmiş görünüyor
core_file_no_modification_date = {$name} dosyasının değiştirilme tarihi alınamıyor, neden: {$reason}
core_folder_no_modification_date = {$name} klasörünün değiştirilme tarihi alınamıyor, neden: {$reason}
core_unknown_directory_entry = Bilinmeyen klasör girdisi türü "{ $path }"
core_invalid_symlink_infinite_recursion = Sonsuz özyineleme
core_invalid_symlink_non_existent_destination = Hedef dosya yok

core_cannot_start_scan_no_included_paths = Dahil edilen yol olmadığı için tarama başlatılamıyor
core_skip_exist_check_all_included_paths_nonexistent = Dahil edilen yolların hiçbiri bulunmadığı için tarama başlatılamıyor
core_missing_no_chosen_included_path = Geçerli bir dahil edilen yol seçilmedi (hariç tutulan yollar tüm dahil edilen yolları dışlamış olabilir)
core_reference_included_paths_same = Tarama başlatılamıyor: geçerli tüm dahil edilen yollar aynı zamanda başvuru yolları; başvuru yollarını denetleyin ya da kapatın
core_path_must_exists = Verilen yol bulunmalıdır, { $path } yok sayılıyor
core_must_be_directory_or_file = Verilen yol geçerli bir klasörü ya da dosyayı göstermelidir, { $path } yok sayılıyor
core_needs_allowed_extensions_limited_by_tool = Tarama başlatılamıyor: bu aracın tüm uzantıları ({ $extensions }) hariç tutuldu
core_needs_allowed_extensions = İzin verilen uzantı kalmadığı için tarama başlatılamıyor
core_excluded_paths_pointless_slash = / yolunu hariç tutmak anlamsızdır, çünkü hiçbir dosya taranmaz
core_paths_unable_to_get_device_id = { $path } klasörünün aygıt kimliği alınamıyor
core_folder_does_not_exist = "{ $path }" klasörü yok
core_path_not_directory = "{ $path }" yolu bir klasör değil
core_test_error_for_folder = "{ $path }" klasörü için deneme hatası
core_invalid_extension_contains_space = "{ $extension }" uzantısı boşluk içeriyor, yok sayılıyor
core_invalid_extension_contains_dot = "{ $extension }" uzantısı nokta içeriyor, yok sayılıyor
core_needs_to_set_at_least_one_broken_option = Denetlenecek en az bir bozuk dosya türü seçin
core_needs_to_set_at_least_one_bad_name_option = Denetlenecek en az bir hatalı ad kuralı seçin
core_no_similarity_method_selected = En az bir benzerlik yöntemi seçin

core_cannot_create_or_open_cache_file = "{ $file }" önbellek dosyası oluşturulamıyor ya da açılamıyor, neden: { $reason }
core_failed_to_load_data_from_cache = { $file } önbellek dosyasından veri yüklenemedi, neden: { $reason }
core_failed_to_load_data_from_json_cache = { $file } JSON önbellek dosyasından veri yüklenemedi, neden: { $reason }
core_failed_to_write_data_to_cache = "{ $file }" önbellek dosyasına veri yazılamıyor, neden: { $reason }
core_properly_saved_cache_entries = { $count } önbellek girdisi dosyaya başarıyla kaydedildi.
core_cannot_create_config_folder = "{ $folder }" yapılandırma klasörü oluşturulamıyor, neden: { $reason }
core_cannot_create_cache_folder = "{ $folder }" önbellek klasörü oluşturulamıyor, neden: { $reason }
core_cannot_set_config_cache_path = Yapılandırma/önbellek yolu ayarlanamıyor; yapılandırma ve önbellek kullanılmayacak.

core_error_removing = "{ $file }" kaldırılırken hata: { $error }
core_error_moving_to_trash = "{ $file }" çöp kutusuna taşınırken hata: { $error }
core_not_directory_remove = Klasör olmayan "{ $path }" klasör olarak kaldırılmaya çalışılıyor
core_cannot_read_directory = "{ $path }" klasörü okunamıyor
core_cannot_read_entry_from_directory = "{ $path }" klasöründen bir girdi okunamıyor
core_folder_contains_file_inside = "{ $folder }" klasörü "{ $entry }" dosyasını içeriyor

core_messages_limit_reached_characters = İletiler { $limit } karakter sınırını aştı, kalanı kesildi
core_messages_limit_reached_lines = İletiler { $limit } satır sınırını aştı, kalanı kesildi

core_unable_check_hash_of_file = "{ $file }" dosyasının özeti denetlenemiyor, neden: { $reason }
core_error_checking_hash_of_file = "{ $file }" dosyasının özeti denetlenirken hata, neden: { $reason }
core_error_comparing_fingerprints = Parmak izleri karşılaştırılırken hata, neden: { $reason }
core_unknown_exif_tag_group = Bilinmeyen EXIF etiket grubu "{ $group }"
core_image_zero_dimensions = Görüntünün genişliği ya da yüksekliği sıfır "{ $path }"
core_image_open_failed = "{ $path }" görüntü dosyası açılamıyor: { $reason }
core_image_too_large = Görüntü çok büyük ({ $width }x{ $height }): desteklenen { $max } pikselden fazla

core_failed_to_spawn_command = "{ $command }" komutu başlatılamadı, neden: { $reason }
core_failed_to_check_process_status = "{ $command }" komutunun durumu denetlenemedi, neden: { $reason }
core_failed_to_wait_for_process = "{ $command }" komutu beklenemedi, neden: { $reason }

core_video_file_does_not_exist = "{ $path }" video dosyası yok
core_failed_to_read_video_properties = "{ $file }" videosunun özellikleri okunamadı, neden: { $reason }
core_failed_to_get_video_metadata = "{ $file }" videosunun üst verileri alınamadı, neden: { $reason }
core_failed_to_get_video_codec = "{ $file }" videosunun kodeği alınamadı
core_failed_to_get_video_duration = "{ $file }" videosunun süresi alınamadı
core_failed_to_get_video_dimensions = "{ $file }" videosunun boyutları alınamadı
core_video_width_exceeds_limit = "{ $file }" videosu { $width } piksel genişliğinde, { $limit } sınırından fazla
core_video_height_exceeds_limit = "{ $file }" videosu { $height } piksel yüksekliğinde, { $limit } sınırından fazla
core_unknown_codec = Bilinmeyen kodek "{ $codec }"
core_invalid_video_optimizer_mode = Geçersiz video iyileştirme kipi "{ $mode }"
core_failed_to_process_video = "{ $file }" videosu işlenemedi, neden: { $reason }
core_failed_to_optimize_video = "{ $file }" videosu iyileştirilemedi, neden: { $reason }
core_optimized_file_larger = İyileştirilmiş "{ $file }" dosyası ({ $new_size } bayt) özgün dosyadan ({ $original_size } bayt) büyük, özgün dosya korunuyor
core_failed_to_get_metadata_of_optimized_file = İyileştirilmiş "{ $file }" dosyasının üst verileri alınamadı, neden: { $reason }
core_failed_to_replace_with_optimized = "{ $file }" iyileştirilmiş sürümüyle değiştirilemedi, neden: { $reason }
core_invalid_crop_rectangle = Geçersiz kırpma dikdörtgeni: sol { $left }, üst { $top }, sağ { $right }, alt { $bottom }
core_failed_to_crop_video = "{ $file }" videosu kırpılamadı, neden: { $reason }
core_failed_to_crop_video_file = Kırpılmış "{ $file }" video dosyası yazılamadı, neden: { $reason }
core_cropped_video_not_created = Kırpılmış "{ $file }" video dosyası oluşturulmadı
core_video_processing_stopped_by_user = Video işleme kullanıcı tarafından durduruldu

core_failed_to_load_image_frame = "{ $file }" kare görüntüsü yüklenemedi, neden: { $reason }
core_failed_to_extract_frame = "{ $file }" videosundan kare çıkarılamadı, neden: { $reason }
core_failed_to_extract_frame_at_seek_time = "{ $file }" videosunun { $time }. saniyesindeki kare çıkarılamadı, neden: { $reason }
core_failed_get_frame_at_timestamp = "{ $file }" videosunun { $timestamp }. saniyesindeki kare alınamadı, neden: { $reason }
core_failed_get_frame_from_file = "{ $file }" dosyasından kare alınamadı, neden: { $reason }
core_frame_dimensions_mismatch = "{ $file }" videosunun bir karesi { $expected_width }x{ $expected_height } yerine { $actual_width }x{ $actual_height }
core_failed_to_save_thumbnail = "{ $file }" küçük resmi kaydedilemedi, neden: { $reason }
core_failed_to_generate_thumbnail = "{ $file }" için küçük resim oluşturulamadı, neden: { $reason }
core_failed_to_generate_thumbnail_frames_different_dimensions = "{ $file }" için küçük resim oluşturulamadı, karelerin boyutları farklı
core_thumbnail_generation_stopped_by_user = Küçük resim oluşturma kullanıcı tarafından durduruldu

core_ffmpeg_not_found = Çalışan bir FFmpeg kurulumu bulunamadı
core_ffmpeg_not_found_windows = ffmpeg.exe ve ffprobe.exe dosyalarının PATH içinde ya da programın klasöründe olduğundan emin olun
core_failed_to_execute_ffmpeg = FFmpeg "{ $file }" üzerinde çalıştırılamadı, neden: { $reason }
core_ffmpeg_failed_with_status = FFmpeg "{ $file }" üzerinde { $status } durumuyla başarısız oldu
